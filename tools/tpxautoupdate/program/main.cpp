// TpxAutoUpdate: the automatic update client.
#include "tpxautoupdate/main_form.h"

int main(int argc, char** argv) { return tpxautoupdate::RunProgram(argc, argv); }
