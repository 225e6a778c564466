// The timed wait of the jobs that give the device time (flash erase, firmware
// reboot, the NES script driver).
#pragma once

using DelayFunction = void (*)(int ms);

// Waits at least ms milliseconds on a monotonic clock, so a change of the
// system clock or of daylight-saving time neither ends nor stretches it. It
// sleeps; callers are worker threads, never the GUI thread. 0 or less returns
// at once.
void delay_ms(int ms);

// What delay_ms runs: steady_delay_ms unless a test installed a function that
// returns at once. Set it before the job's thread starts.
void set_delay_function(DelayFunction function);
void steady_delay_ms(int ms);
