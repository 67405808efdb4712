/*
 * Hands the process arguments to dremo::server_main and exits with its result.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return dremo::server_main(argc, argv); }
