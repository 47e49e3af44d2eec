#include "launcher/app/run.h"

int main(int argc, char** argv) { return tavrin::launcher::app::launcher_main(argc, argv); }
