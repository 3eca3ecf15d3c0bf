#include "shell/win32/single_instance_win32.h"

#include <windows.h>
#include <shellapi.h>

#include <deque>
#include <vector>

#include "common/win32/text_win32.h"

namespace kelo::shell::win32 {

namespace {

using kelo::win32::last_error_text;
using kelo::win32::narrow;
using kelo::win32::widen;

// A running instance that does not answer must not hold a second launch forever.
constexpr UINT kSendTimeoutMs = 10000;

// Posted by the message window to itself: one copied hand-over waits in the inbox.
constexpr UINT kDeliverHandover = WM_APP + 1;

class Win32SingleInstance final : public SingleInstance {
 public:
  Win32SingleInstance(HANDLE mutex, bool owns_mutex, bool handed_over, std::string refused = {})
      : mutex_(mutex), owns_mutex_(owns_mutex), handed_over_(handed_over), refused_(std::move(refused)) {}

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
  std::string handover_refused() const override { return refused_; }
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
                                names.window_class.c_str(), names.window_title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, module, this);
    if (window_ == nullptr) return fail("CreateWindowExW: " + last_error_text());
    ::SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    // A running instance started elevated would otherwise drop the hand-over
    // of a launch at a lower integrity level. Who may send is checked by the
    // sender (same user) and the text is only ever read as declared.
    if (!::ChangeWindowMessageFilterEx(window_, WM_COPYDATA, MSGFLT_ALLOW, nullptr)) {
      return fail("ChangeWindowMessageFilterEx: " + last_error_text());
    }
    return {};
  }

 private:
  // WM_COPYDATA is a sent message: it runs inside whatever the UI thread is
  // waiting on (SHAppBarMessage in the middle of a dock pass, say). The data
  // is valid only until we return, so it is copied and delivered later from
  // the thread's own queue. False when it cannot be queued.
  bool queue(Handover handover) {
    inbox_.push_back(std::move(handover));
    if (::PostMessageW(window_, kDeliverHandover, 0, 0) != 0) return true;
    inbox_.pop_back();
    return false;
  }

  void deliver_one() {
    if (inbox_.empty()) return;  // a stray post from elsewhere
    Handover next = std::move(inbox_.front());
    inbox_.pop_front();
    receive(std::move(next));
  }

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
    if (message == kDeliverHandover) {
      if (self != nullptr) self->deliver_one();
      return 0;
    }
    if (message != WM_COPYDATA) return ::DefWindowProcW(window, message, wparam, lparam);

    // Any process on the desktop can send this: read only what it declared.
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (self != nullptr && data != nullptr && data->dwData == kHandoverCopyData) {
      std::string_view text;
      if (data->lpData != nullptr) text = std::string_view(static_cast<const char*>(data->lpData), data->cbData);
      text = text.substr(0, text.find('\0'));
      // The answer is the second launch's only sign that its folder and arguments arrived.
      return self->queue(decode_handover(text)) ? 1 : 0;
    }
    return 1;
  }

  HANDLE mutex_;
  bool owns_mutex_;
  bool handed_over_;
  std::string refused_;
  HWND window_ = nullptr;
  std::wstring window_class_;
  std::function<void(Handover)> handler_;
  std::deque<Handover> inbox_;    // copied, not yet delivered
  std::deque<Handover> pending_;  // delivered before a handler was set
};

// The user SID of a process's token, as bytes.
Result<std::vector<BYTE>> process_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return fail("OpenProcessToken: " + last_error_text());
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const bool read = size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  const std::string error = read ? std::string() : "GetTokenInformation: " + last_error_text();
  ::CloseHandle(token);
  if (!read) return fail(error);
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  if (!::IsValidSid(sid)) return fail("the token's user is not a valid SID");
  const auto* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

Result<void> hand_over(HWND running, const Handover& self, unsigned timeout_ms) {
  // Windows lets a process take the foreground only when the foreground
  // process allows it: without this the running instance's focus request is
  // refused and its taskbar button merely flashes. Failing is harmless (we
  // may not hold the foreground ourselves).
  DWORD running_process = 0;
  ::GetWindowThreadProcessId(running, &running_process);
  if (running_process != 0) ::AllowSetForegroundWindow(running_process);

  std::string text = encode_handover(self);
  text.push_back('\0');
  COPYDATASTRUCT data{};
  data.dwData = kHandoverCopyData;
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = text.data();
  DWORD_PTR answer = 0;
  if (::SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, timeout_ms,
                            &answer) == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_TIMEOUT || error == 0) return fail("the running instance did not answer in time");
    return fail("the running instance could not be reached: " + last_error_text());
  }
  if (answer != 1) return fail("the running instance did not take the hand-over");
  return {};
}

}  // namespace

InstanceNames instance_names(std::string_view identifier) {
  const std::wstring base = widen(identifier);
  // One instance per session: another session's user gets their own, and
  // nobody can take ours from another session.
  return InstanceNames{L"Local\\" + base + L"-sim", base + L"-sic", base + L"-siw"};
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

Result<void> owned_by_this_user(HWND window) {
  DWORD process_id = 0;
  if (::GetWindowThreadProcessId(window, &process_id) == 0 || process_id == 0) {
    return fail("its window is gone");
  }
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return fail("its process cannot be inspected: " + last_error_text());
  Result<std::vector<BYTE>> theirs = process_user(process);
  ::CloseHandle(process);
  if (!theirs) return fail("its user cannot be read: " + theirs.message());
  Result<std::vector<BYTE>> ours = process_user(::GetCurrentProcess());
  if (!ours) return fail("our own user cannot be read: " + ours.message());
  if (*theirs != *ours) return fail("it runs as another user");
  return {};
}

Result<std::unique_ptr<SingleInstance>> acquire(const InstanceNames& names, const Handover& self,
                                                OwnerCheck owner_check) {
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  if (mutex == nullptr) return fail("CreateMutexW: " + last_error_text());
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another instance runs; ownership was not granted to us.
    HWND running = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    if (running == nullptr) {
      // Without its window it cannot be reached: run as a normal instance without one.
      return std::unique_ptr<SingleInstance>(new Win32SingleInstance(mutex, false, false));
    }
    Result<void> sent = owner_check(running);
    if (sent) sent = hand_over(running, self, kSendTimeoutMs);
    if (!sent) {
      ::CloseHandle(mutex);
      return std::unique_ptr<SingleInstance>(new Win32SingleInstance(nullptr, false, false, sent.message()));
    }
    return std::unique_ptr<SingleInstance>(new Win32SingleInstance(mutex, false, true));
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
