#pragma once
// SIGTERM and SIGINT end both programs in order: they are blocked in every thread and taken
// synchronously by the main thread while it waits.

// Blocks the stop signals; call first in main, before any thread is started.
void blockStopSignals();

// Waits up to `milliseconds` for a stop signal; true when one arrived.
bool waitForStopSignal(long milliseconds);

// A descriptor that becomes readable when a stop signal is pending (for waiting on it next to other
// descriptors); -1 on failure. The caller closes it.
int openStopSignalDescriptor();
