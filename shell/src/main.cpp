#include "lib.h"

int main(int argc, char** argv)
{
    murvo::runtime::set_process_arguments(argc, argv);
    murvo::run();
}
