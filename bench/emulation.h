#pragma once
// Whether this benchmark program runs under an emulator (qemu-user): its figures are then not native.
bool RunningEmulated();
