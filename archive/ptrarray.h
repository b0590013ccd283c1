// CPtrArray: a growable array of pointers on the process heap. It does not own what its
// elements point to; slots between the size and the capacity are always zero.
#pragma once

#include <windows.h>

class CPtrArray {
 public:
  CPtrArray();
  virtual ~CPtrArray();

  CPtrArray(const CPtrArray &) = delete;
  CPtrArray &operator=(const CPtrArray &) = delete;

  int GetSize() const { return m_nSize; }
  int GetCapacity() const { return m_nMaxSize; }
  void *GetAt(int i) const { return m_pData[i]; }
  void SetAt(int i, void *p) { m_pData[i] = p; }
  void **GetData() { return m_pData; }

  // Sets the number of elements. nGrowBy other than -1 becomes the growth step (0: the
  // automatic step, an eighth of the size within 4..1024). False when memory runs out; the
  // array is then unchanged.
  bool SetSize(int nNewSize, int nGrowBy = -1);

  // Appends one element; false when memory runs out.
  bool Add(void *p);

 private:
  void **m_pData;
  int m_nSize;
  int m_nMaxSize;
  int m_nGrowBy;
  HANDLE m_hHeap;
};
