// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Backends whose ports must be closed while Qt's event dispatcher still exists: each registers
// while it lives, and the application object's end closes every port of every live one.
class ClosedAtExit {
public:
    virtual void closeAll() = 0;

protected:
    ClosedAtExit();
    virtual ~ClosedAtExit();
    ClosedAtExit(const ClosedAtExit&) = delete;
    ClosedAtExit& operator=(const ClosedAtExit&) = delete;
};
