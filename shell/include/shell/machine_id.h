// The machine identifier the host interface answers: the hardware address of the first
// network interface that has one (loopback excluded), else four random decimal digits.
#pragma once

#include <stddef.h>

#include "core/zel_string.h"
#include "win/types.h"

// "%02X-%02X-%02X-%02X-%02X-%02X" of the first six bytes; empty for fewer than six bytes.
CZelStringA FormatMachineAddress(const BYTE* address, size_t length);
// The first non-loopback interface's address, formatted; empty when there is none.
CZelStringA ReadMachineAddress();
// "%04d" of a random number below 10000.
CZelStringA MakeRandomMachineId();
