// worker_thread.cpp - starting a worker thread and closing its handle.
#include "worker_thread.h"

WorkerThread::WorkerThread(LPTHREAD_START_ROUTINE pfnRoutine, void* pParam) {
    DWORD dwThreadId = 0;
    m_hThread = CreateThread(nullptr, 0, pfnRoutine, pParam, 0, &dwThreadId);
    if (m_hThread != nullptr) SetThreadPriority(m_hThread, THREAD_PRIORITY_NORMAL);
}

WorkerThread::~WorkerThread() {
    if (m_hThread != nullptr) CloseHandle(m_hThread);
}
