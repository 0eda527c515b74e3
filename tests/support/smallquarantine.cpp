// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into the tests that bound their resident memory under a flood. Under AddressSanitizer a
// freed block waits in a quarantine (256 MB by default) before it is reused, so a stream of
// short-lived buffers grows the process by what has passed through it, not by what it holds. A
// small quarantine keeps those bounds about the program; recent frees are still checked.
#if defined(__SANITIZE_ADDRESS__)
#define VT36_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT36_ASAN 1
#endif
#endif

#ifdef VT36_ASAN
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "quarantine_size_mb=4";
}
#endif
