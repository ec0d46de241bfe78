/*
 * Runs ensure_capture_permission against a scripted PermissionCalls, so no real dialog or system
 * setting is touched. Each test sets the fake's answers, makes the call, then reads what the fake
 * recorded. The path tested goes from preflight to request to prompt to settings URL, and a later
 * step is reached only when the earlier ones did not settle the matter. A true result means access
 * was granted or could not be asked about; an accepted prompt still gives false.
 */
#include "platform/macos/permission.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pellwyn::platform::macos {
namespace {

// The defaults play a user without access who answers "Later": preflight and request both say no,
// and the box is not accepted. A test changes only the fields its case turns on.
struct FakePermission : PermissionCalls {
  std::optional<bool> granted = false;
  std::optional<bool> granted_on_request = false;
  bool cocoa = true;
  bool accept = false;
  bool box_throws = false;
  bool workspace_opens = true;
  std::vector<std::string> prompts, urls_opened, open_commands;
  int requests = 0;

  std::optional<bool> preflight() override { return granted; }
  std::optional<bool> request() override {
    ++requests;
    return granted_on_request;
  }
  bool qt_draws_through_cocoa() override { return cocoa; }
  bool ask(const PermissionPrompt& prompt) override {
    prompts.push_back(prompt.title);
    if (box_throws) throw std::runtime_error("no window server");
    return accept;
  }
  bool open_url(std::string_view url) override {
    urls_opened.emplace_back(url);
    return workspace_opens;
  }
  void run_open(std::string_view url) override { open_commands.emplace_back(url); }
};

TEST(MacPermission, PromptTextsAreThePrograms) {
  const PermissionPrompt& p = permission_prompt();
  EXPECT_EQ(p.title, "Screen Recording permission");
  EXPECT_EQ(p.text, "Pellwyn needs Screen Recording permission to see the cards in your pack.");
  EXPECT_EQ(p.informative_text,
            "Open System Settings → Privacy & Security → Screen Recording, turn on Pellwyn, then "
            "quit and reopen Pellwyn. It reads the Arena window only; nothing is recorded or sent "
            "anywhere.");
  EXPECT_EQ(p.accept_button, "Open System Settings");
  EXPECT_EQ(p.reject_button, "Later");
}

TEST(MacPermission, GrantedOrMissingCallsNeedNoPrompt) {
  struct Case {
    std::optional<bool> preflight, request;
    int requests;
  };
  // An empty optional stands for a missing system call and counts as permission. In the second
  // case preflight is missing, so no request is made; in the fourth, preflight says no, one
  // request follows, and its missing answer lets the call pass.
  const Case cases[] = {
      {true, false, 0}, {std::nullopt, false, 0}, {false, true, 1}, {false, std::nullopt, 1}};
  for (const Case& c : cases) {
    FakePermission calls;
    calls.granted = c.preflight;
    calls.granted_on_request = c.request;
    EXPECT_TRUE(ensure_capture_permission(calls));
    EXPECT_EQ(calls.requests, c.requests);
    EXPECT_TRUE(calls.prompts.empty());
  }
}

TEST(MacPermission, WithoutItThePromptExplainsOncePerCall) {
  FakePermission later;
  EXPECT_FALSE(ensure_capture_permission(later));
  // The same object is used again to show that an earlier "Later" is not remembered: two calls,
  // two prompts.
  EXPECT_FALSE(ensure_capture_permission(later));
  EXPECT_EQ(later.prompts.size(), 2u);
  EXPECT_TRUE(later.urls_opened.empty());  // "Later" opens nothing

  FakePermission accept;
  accept.accept = true;
  EXPECT_FALSE(ensure_capture_permission(accept));
  EXPECT_EQ(accept.urls_opened,
            std::vector<std::string>{
                "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"});
  EXPECT_TRUE(accept.open_commands.empty());

  FakePermission workspace_fails;
  workspace_fails.accept = true;
  workspace_fails.workspace_opens = false;
  EXPECT_FALSE(ensure_capture_permission(workspace_fails));
  // When the workspace refuses the URL, the same URL must go to run_open, so the two lists end up
  // equal.
  EXPECT_EQ(workspace_fails.open_commands, workspace_fails.urls_opened);
}

TEST(MacPermission, NoPromptOutsideCocoaAndErrorsAreSwallowed) {
  FakePermission offscreen;
  offscreen.cocoa = false;
  EXPECT_FALSE(ensure_capture_permission(offscreen));
  EXPECT_TRUE(offscreen.prompts.empty());

  FakePermission broken;
  broken.box_throws = true;
  // The exception thrown by ask has to end inside the call as a plain false; if it escaped, the
  // test would fail here.
  EXPECT_FALSE(ensure_capture_permission(broken));
}

}  // namespace
}  // namespace pellwyn::platform::macos
