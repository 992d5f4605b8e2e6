// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/application.h"

// Passes the arguments to RunApplication and returns its exit code.
int main(int argc, char** argv) { return zt::ui::RunApplication(argc, argv); }
