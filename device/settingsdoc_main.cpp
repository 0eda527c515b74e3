// SPDX-License-Identifier: GPL-3.0-or-later
// vt36_settings_doc: prints the register list made from the settings table, for
// scripts/generate-tables.sh.
#include "device/commandline.h"
#include "device/settingsdoc.h"

int main() {
    return vt36::commandline::answer("vt36_settings_doc", vt36::registerListMarkdown());
}
