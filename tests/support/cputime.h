// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CPU time this process has used so far, user and system, in seconds: for "idle means idle" checks.
double processCpuSeconds();
