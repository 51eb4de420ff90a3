// The standalone program: every argument is an image file to render and save in place.

#include "standalone/StandaloneProgram.h"

int main(int argc, char** argv)
{
    return StandaloneProgram::Run(argc, argv);
}
