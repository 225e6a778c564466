#include "app/thread_nes.h"
#include "app/threads.h"

void DumpThread::canceled() { cancel_flag.store(true); }
void ReadThread::canceled() { cancel_flag.store(true); }
void FlashThread::canceled() { cancel_flag.store(true); }
void SRAMThread::canceled() { cancel_flag.store(true); }
void UpdateThread::canceled() { cancel_flag.store(true); }
void ThreadNES::canceled() { cancel_flag.store(true); }

// The bodies live in their own files (thread_nes.cpp for ThreadNES).
