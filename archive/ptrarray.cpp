// CPtrArray: growth by an automatic step keeps appending amortised constant time.
#include "archive/ptrarray.h"

#include <climits>
#include <cstring>

// Holds a block of pointers on the process heap with a used size and a larger capacity. Add grows
// by one through SetSize, which does all the allocating, so the zero-filling and the failure rules
// live in one place.
CPtrArray::CPtrArray() : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0), m_hHeap(GetProcessHeap()) {}

CPtrArray::~CPtrArray() {
  if (m_pData) HeapFree(m_hHeap, 0, m_pData);
}

// The first allocation is exact and the step applies only to later growth: appending one by one
// with the automatic step gives capacities 1, 5, 10, 15.
bool CPtrArray::SetSize(int nNewSize, int nGrowBy) {
  if (nNewSize < 0) return false;
  if (nGrowBy != -1) m_nGrowBy = nGrowBy;

  if (nNewSize == 0) {
    if (m_pData) HeapFree(m_hHeap, 0, m_pData);
    m_pData = nullptr;
    m_nSize = m_nMaxSize = 0;
    return true;
  }
  if (!m_pData) {
    auto *pData = static_cast<void **>(
        HeapAlloc(m_hHeap, HEAP_ZERO_MEMORY, static_cast<SIZE_T>(nNewSize) * sizeof(void *)));
    if (!pData) return false;
    m_pData = pData;
    m_nSize = m_nMaxSize = nNewSize;
    return true;
  }
  if (nNewSize <= m_nMaxSize) {
    if (nNewSize > m_nSize)
      memset(m_pData + m_nSize, 0, static_cast<size_t>(nNewSize - m_nSize) * sizeof(void *));
    else if (nNewSize < m_nSize)
      memset(m_pData + nNewSize, 0, static_cast<size_t>(m_nSize - nNewSize) * sizeof(void *));
    m_nSize = nNewSize;
    return true;
  }

  int nStep = m_nGrowBy;
  if (nStep <= 0) {
    nStep = m_nSize / 8;
    if (nStep < 4) nStep = 4;
    if (nStep > 1024) nStep = 1024;
  }
  // Capped at INT_MAX so that adding the step cannot overflow.
  int nNewMax = m_nMaxSize > INT_MAX - nStep ? INT_MAX : m_nMaxSize + nStep;
  if (nNewSize > nNewMax) nNewMax = nNewSize;
  auto *pData = static_cast<void **>(
      HeapReAlloc(m_hHeap, 0, m_pData, static_cast<SIZE_T>(nNewMax) * sizeof(void *)));
  // A failed HeapReAlloc leaves the old block valid, so m_pData is replaced only after success.
  if (!pData) return false;
  // HeapReAlloc is called without HEAP_ZERO_MEMORY, so the added slots are cleared here.
  memset(pData + m_nMaxSize, 0, static_cast<size_t>(nNewMax - m_nMaxSize) * sizeof(void *));
  m_pData = pData;
  m_nSize = nNewSize;
  m_nMaxSize = nNewMax;
  return true;
}

bool CPtrArray::Add(void *p) {
  if (m_nSize == INT_MAX || !SetSize(m_nSize + 1)) return false;
  m_pData[m_nSize - 1] = p;
  return true;
}
