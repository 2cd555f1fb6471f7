#pragma once

// The program's watch over the input that the platform hands to its windows, kept from the start
// for every window of the program: one filter that hands each event, as the platform reads it, to
// what looks after it (see InstallInputWatch).
namespace platform {

// Installs the watch, once for the program's whole life.
void InstallInputWatch();

} // namespace platform
