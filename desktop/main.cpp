/*
 * Passes the command line on; run_app ends the process itself.
 */
#include "shell/app.h"

int main(int argc, char** argv) { dremo::desktop::run_app(argc, argv); }
