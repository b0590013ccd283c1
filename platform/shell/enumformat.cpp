// SHCreateStdEnumFmtEtc: an enumerator over a copy of a list of format records, as the
// data objects of the platform (and anyone else) hand out from EnumFormatEtc.
#include "platform/shell/shellint.h"

#include <new>
#include <vector>

namespace bsshell {
namespace {

// Walks a private list of format records with a cursor, pos_, that stays between 0 and the list's
// size. Next and Skip advance it, Reset rewinds it, and Clone duplicates both list and cursor, so
// the two enumerators then move independently.
class FormatEnum final : public ComObject<IEnumFORMATETC> {
 public:
  explicit FormatEnum(std::vector<FORMATETC> formats) : formats_(std::move(formats)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IEnumFORMATETC) {
      *ppv = static_cast<IEnumFORMATETC *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP Next(ULONG celt, FORMATETC *rgelt, ULONG *pceltFetched) override {
    // The count may be omitted only when at most one record is requested, since S_OK or S_FALSE
    // then tells the caller enough.
    if (!rgelt || (celt > 1 && !pceltFetched)) return E_INVALIDARG;
    ULONG n = 0;
    for (; n < celt && pos_ < formats_.size(); ++n) rgelt[n] = formats_[pos_++];  // no target devices here
    if (pceltFetched) *pceltFetched = n;
    // With three records and pos_ at 2, asking for two fetches one and returns S_FALSE.
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    size_t left = formats_.size() - pos_;
    // Comparing with what is left, rather than adding first, keeps pos_ from passing the end or
    // wrapping.
    pos_ += celt < left ? celt : left;
    return celt <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumFORMATETC **ppenum) override {
    if (!ppenum) return E_POINTER;
    *ppenum = nullptr;
    try {
      auto *copy = new FormatEnum(formats_);
      copy->pos_ = pos_;
      *ppenum = copy;
      return S_OK;
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  std::vector<FORMATETC> formats_;
  size_t pos_ = 0;
};

}  // namespace
}  // namespace bsshell

SHSTDAPI SHCreateStdEnumFmtEtc(UINT cfmt, const FORMATETC afmt[], IEnumFORMATETC **ppenumFormatEtc) {
  if (!ppenumFormatEtc || (cfmt && !afmt)) return E_INVALIDARG;
  *ppenumFormatEtc = nullptr;
  try {
    std::vector<FORMATETC> formats(afmt, afmt + cfmt);
    // The vector copied only the pointers, which would still refer to the caller's memory.
    for (FORMATETC &f : formats) f.ptd = nullptr;  // target devices are not copied
    *ppenumFormatEtc = new bsshell::FormatEnum(std::move(formats));
    return S_OK;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}
