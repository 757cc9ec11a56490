// The stand-alone executable of one model.
#include "quillrun_program.h"

int main(int argc, char** argv) { return quillrunMain(argc, argv); }
