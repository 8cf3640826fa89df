#include "downloader/app/main_window.h"

int main() { return albarra::program_entry(); }
