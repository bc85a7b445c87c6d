// main.cpp - the ring buffer's test program: the menus of ringbuffer_tests.cpp
// for a person at the console or on telnet port 12204, or all of their tests
// with -auto; the exit value is the number of failed checks (at most 255).
#include <qzenTest/qzTestMenu.h>

int main(int argc, char** argv)
{
    return qzTestMenuDisplay::MainMenu(argc, argv);
}
