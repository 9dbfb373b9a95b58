// OldVersionMigrator: removes the previous client generation; exit code 0 or 1627.
#include <iostream>

#include "oldversionmigrator/migrator.h"
#include "win32/process.h"

int main() { ExitProcess(static_cast<UINT>(oldversionmigrator::MigratorMain(std::cout))); }
