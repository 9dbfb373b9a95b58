/*
 * Hands the process's one CTpxSvc object and the command words to ServiceProgramMain, whose result
 * becomes the exit code.
 */
#include "tpxservice/tpx_service.h"

int main(int argc, char** argv) {
  return tpxsvc::ServiceProgramMain(tpxsvc::CTpxSvc::GetInstance(), argc, argv);
}
