// TpxAutoUpdate: the automatic update client.
#include "tpxautoupdate/main_form.h"
#include "win32/desktop_program.h"

int main(int argc, char** argv) {
  win32::StartDesktopProgram(argc, argv);
  return tpxautoupdate::RunProgram(argc, argv);
}
