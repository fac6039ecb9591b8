/*
 * Gives scope-bound ownership to three kinds of Windows resources and converts text between UTF-8
 * and UTF-16. ComRef holds one interface reference and releases it on reset or destruction. Its
 * put drops any held reference before handing out the slot's address for a COM out-parameter, so
 * refilling a ComRef cannot leak. CoTaskString and PropVariant free COM-allocated strings and
 * property values when they leave scope. None of the holders can be copied, so each resource has a
 * single owner.
 */
#pragma once

// Small RAII holders for COM objects, COM strings and PROPVARIANTs, and UTF-8/UTF-16 text.

#include <initguid.h>
#include <windows.h>
#include <objbase.h>
#include <propidl.h>

#include <string>

namespace quillon::platform::windows {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { reset(); }

  void reset() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
  }
  // Call this right before the out-parameter call. The slot is null until the callee fills it.
  T** put() {
    reset();
    return &pointer_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

// A string that COM allocated (GetId), freed with CoTaskMemFree.
struct CoTaskString {
  wchar_t* text = nullptr;
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text); }
};

struct PropVariant {
  PROPVARIANT value;
  PropVariant() { PropVariantInit(&value); }
  PropVariant(const PropVariant&) = delete;
  PropVariant& operator=(const PropVariant&) = delete;
  ~PropVariant() { PropVariantClear(&value); }
};

inline std::string toUtf8(const wchar_t* text) {
  if (text == nullptr || *text == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The measured size counts the terminating null, so the string is one shorter. For example,
  // L"ab" measures 3 and yields a two-byte string. The second call then fills it.
  std::string result(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

// Mirrors toUtf8: the first call measures including the null, and the second fills a string one
// shorter.
inline std::wstring toWide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring result(static_cast<size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, result.data(), size);
  return result;
}

// A GUID from its text form, e.g. L"{bcde0395-e52f-467c-8e3d-c4579291692e}".
inline GUID guidOf(const wchar_t* text) {
  GUID guid{};
  CLSIDFromString(const_cast<LPOLESTR>(text), &guid);
  return guid;
}

}  // namespace quillon::platform::windows
