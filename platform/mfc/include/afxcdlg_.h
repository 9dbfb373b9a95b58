#pragma once
// The common dialogs: files, folders, colours, fonts and printing.
