#include "collector/app/main_window.h"

int main() { return quivero::program_entry(); }
