#include "shell/win32/single_instance_win32.h"

#include <windows.h>
#include <shellapi.h>

#include <deque>

#include "common/win32/win32_text.h"

namespace kelo::shell::win32 {

namespace {

using kelo::win32::last_error_text;
using kelo::win32::narrow;
using kelo::win32::widen;

// A running instance that does not answer must not hold a second launch forever.
constexpr UINT kSendTimeoutMs = 10000;

class Win32SingleInstance final : public SingleInstance {
 public:
  Win32SingleInstance(HANDLE mutex, bool owns_mutex, bool handed_over)
      : mutex_(mutex), owns_mutex_(owns_mutex), handed_over_(handed_over) {}

  ~Win32SingleInstance() override {
    if (window_ != nullptr) ::DestroyWindow(window_);
    if (!window_class_.empty()) ::UnregisterClassW(window_class_.c_str(), ::GetModuleHandleW(nullptr));
    if (mutex_ != nullptr) {
      if (owns_mutex_) ::ReleaseMutex(mutex_);
      ::CloseHandle(mutex_);
    }
  }

  Win32SingleInstance(const Win32SingleInstance&) = delete;
  Win32SingleInstance& operator=(const Win32SingleInstance&) = delete;

  bool handed_over() const override { return handed_over_; }
  int listen_handle() const override { return -1; }

  std::optional<Handover> accept_handover() override {
    if (pending_.empty()) return std::nullopt;
    Handover next = std::move(pending_.front());
    pending_.pop_front();
    return next;
  }

  void set_handover_handler(std::function<void(Handover)> handler) override {
    handler_ = std::move(handler);
    while (handler_ && !pending_.empty()) {
      if (auto next = accept_handover()) handler_(std::move(*next));
    }
  }

  Result<void> create_window(const InstanceNames& names) {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32SingleInstance::window_proc;
    window_class.hInstance = module;
    window_class.lpszClassName = names.window_class.c_str();
    if (::RegisterClassExW(&window_class) == 0) return fail("RegisterClassExW: " + last_error_text());
    window_class_ = names.window_class;

    // Layered without any layer attributes: present for FindWindowW, never seen.
    window_ = ::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                names.window_class.c_str(), names.window_title.c_str(), WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, module, this);
    if (window_ == nullptr) return fail("CreateWindowExW: " + last_error_text());
    ::SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    return {};
  }

 private:
  void receive(Handover handover) {
    if (handler_) {
      handler_(std::move(handover));
    } else {
      pending_.push_back(std::move(handover));
    }
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32SingleInstance*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (message != WM_COPYDATA) return ::DefWindowProcW(window, message, wparam, lparam);

    // Any process on the desktop can send this: read only what it declared.
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (self != nullptr && data != nullptr && data->dwData == kHandoverCopyData) {
      std::string_view text;
      if (data->lpData != nullptr) text = std::string_view(static_cast<const char*>(data->lpData), data->cbData);
      text = text.substr(0, text.find('\0'));
      self->receive(decode_handover(text));
    }
    return 1;
  }

  HANDLE mutex_;
  bool owns_mutex_;
  bool handed_over_;
  HWND window_ = nullptr;
  std::wstring window_class_;
  std::function<void(Handover)> handler_;
  std::deque<Handover> pending_;
};

// True when the running instance's window took the text (or hangs: then
// starting another window would not help the user either).
bool send_to_running(HWND window, const Handover& self) {
  std::string text = encode_handover(self);
  text.push_back('\0');
  COPYDATASTRUCT data{};
  data.dwData = kHandoverCopyData;
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = text.data();
  DWORD_PTR answer = 0;
  if (::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                            kSendTimeoutMs, &answer) != 0) {
    return true;
  }
  return ::IsWindow(window) != FALSE;
}

}  // namespace

InstanceNames instance_names(std::string_view identifier) {
  const std::wstring base = widen(identifier);
  return InstanceNames{base + L"-sim", base + L"-sic", base + L"-siw"};
}

Handover this_launch() {
  Handover self;
  const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  if (length > 0) {
    std::wstring folder(length, L'\0');
    folder.resize(::GetCurrentDirectoryW(length, folder.data()));
    self.cwd = narrow(folder);
  }
  int count = 0;
  if (LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) self.args.push_back(narrow(args[i]));
    ::LocalFree(args);
  }
  return self;
}

Result<std::unique_ptr<SingleInstance>> acquire(const InstanceNames& names, const Handover& self) {
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  if (mutex == nullptr) return fail("CreateMutexW: " + last_error_text());
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another instance runs; ownership was not granted to us.
    HWND running = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    const bool handed_over = running != nullptr && send_to_running(running, self);
    // Without its window it cannot be reached: run as a normal instance without one.
    return std::unique_ptr<SingleInstance>(new Win32SingleInstance(mutex, false, handed_over));
  }
  auto instance = std::make_unique<Win32SingleInstance>(mutex, true, false);
  if (Result<void> created = instance->create_window(names); !created) return created.error();
  return std::unique_ptr<SingleInstance>(std::move(instance));
}

}  // namespace kelo::shell::win32

namespace kelo::shell {

Result<std::unique_ptr<SingleInstance>> acquire_single_instance(std::string_view identifier, const Handover& self) {
  return win32::acquire(win32::instance_names(identifier), self);
}

}  // namespace kelo::shell
