#pragma once

#include <objbase.h>

#include <utility>

namespace qorvane::windows_platform {

// Holds one reference to a COM interface and releases it on destruction.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}  // takes over a reference the caller owns
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_ != nullptr) {
      p_->AddRef();
    }
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (p_ != nullptr) {
      std::exchange(p_, nullptr)->Release();
    }
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // For out-parameters of the form T**: releases what is held first.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  // QueryInterface for another interface; empty when the object has none.
  template <typename U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> out;
    if (p_ != nullptr && FAILED(p_->QueryInterface(iid, out.put_void()))) {
      out.reset();
    }
    return out;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace qorvane::windows_platform
