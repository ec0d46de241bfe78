// The system calls of the rules, made with CoreGraphics, ScreenCaptureKit and AppKit. Built with
// ARC; every Core Foundation object created here is released here.
#include "platform/macos/system_calls.h"

#import <AppKit/AppKit.h>
#import <CoreGraphics/CoreGraphics.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <mach-o/dyld.h>
#include <string.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "platform/macos/processes.h"

namespace pellwyn::platform::macos {

namespace {

std::string text_of(NSString* s) { return s ? std::string([s UTF8String]) : std::string(); }
NSString* ns_text(std::string_view s) {
  return [[NSString alloc] initWithBytes:s.data() length:s.size() encoding:NSUTF8StringEncoding];
}

std::optional<double> number_of(NSDictionary* d, NSString* key) {
  id value = [d objectForKey:key];
  if (![value isKindOfClass:[NSNumber class]]) return std::nullopt;
  return [(NSNumber*)value doubleValue];
}

WindowInfo window_of_description(NSDictionary* d) {
  WindowInfo w;
  id owner = [d objectForKey:(__bridge NSString*)kCGWindowOwnerName];
  if ([owner isKindOfClass:[NSString class]]) w.owner_name = text_of(owner);
  id name = [d objectForKey:(__bridge NSString*)kCGWindowName];
  if ([name isKindOfClass:[NSString class]]) w.name = text_of(name);
  w.owner_pid = std::int64_t(number_of(d, (__bridge NSString*)kCGWindowOwnerPID).value_or(0));
  w.number = std::int64_t(number_of(d, (__bridge NSString*)kCGWindowNumber).value_or(0));
  w.layer = int(number_of(d, (__bridge NSString*)kCGWindowLayer).value_or(0));
  w.on_screen = number_of(d, (__bridge NSString*)kCGWindowIsOnscreen).value_or(0) != 0;
  w.alpha = number_of(d, (__bridge NSString*)kCGWindowAlpha).value_or(1);
  NSDictionary* b = [d objectForKey:(__bridge NSString*)kCGWindowBounds];
  if ([b isKindOfClass:[NSDictionary class]])
    w.bounds = rounded_bounds(number_of(b, @"X"), number_of(b, @"Y"), number_of(b, @"Width"),
                              number_of(b, @"Height"));
  return w;
}

std::optional<std::vector<WindowInfo>> list_windows(CGWindowListOption options,
                                                    CGWindowID relative_to) {
  NSArray* list = CFBridgingRelease(CGWindowListCopyWindowInfo(options, relative_to));
  if (!list) return std::nullopt;
  std::vector<WindowInfo> windows;
  for (NSUInteger i = 0; i < [list count]; ++i) {
    NSDictionary* d = [list objectAtIndex:i];
    if ([d isKindOfClass:[NSDictionary class]]) windows.push_back(window_of_description(d));
  }
  return windows;
}

// The frame of a captured image; the pixel copy is released as soon as it has been read, since
// that copy is the allocation that decides the memory of a process running for hours.
Frame frame_of(CGImageRef image) {
  CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
  if (!data) throw CaptureError("the image has no pixel data");
  struct Release {
    CFDataRef d;
    ~Release() { CFRelease(d); }
  } release{data};
  return frame_from_bgra({int(CGImageGetWidth(image)), int(CGImageGetHeight(image)),
                          CGImageGetBytesPerRow(image), CFDataGetBytePtr(data),
                          std::size_t(CFDataGetLength(data))});
}

std::optional<Frame> legacy_image(CGRect rect, CGWindowListOption options, CGWindowID window,
                                  CGWindowImageOption image_options) {
  CGImageRef image = CGWindowListCreateImage(rect, options, window, image_options);
  if (!image) return std::nullopt;
  struct Release {
    CGImageRef i;
    ~Release() { CGImageRelease(i); }
  } release{image};
  return frame_of(image);
}

std::string error_text(NSError* error) {
  return error ? text_of([error localizedDescription]) : std::string("no error given");
}

using ScreenshotHandler = void (^)(CGImageRef, NSError*);

// The completion of one ScreenCaptureKit screenshot, converted where it arrives.
ScreenshotHandler screenshot_handler(Completion<Frame> done) {
  return ^(CGImageRef image, NSError* error) {
    if (!image) return done(std::nullopt, error_text(error));
    try {
      done(frame_of(image), "");
    } catch (const std::exception& e) {
      done(std::nullopt, e.what());
    }
  };
}

struct Content {
  SCShareableContent* content;
};

SCShareableContent* native_content(const ShareableContent& c) {
  return static_cast<Content*>(c.native.get())->content;
}

}  // namespace

std::optional<std::vector<WindowInfo>> QuartzWindowServer::all_windows() {
  return list_windows(kCGWindowListOptionAll | kCGWindowListExcludeDesktopElements,
                      kCGNullWindowID);
}

std::optional<std::vector<WindowInfo>> QuartzWindowServer::on_screen_windows() {
  return list_windows(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements,
                      kCGNullWindowID);
}

std::vector<ScreenRect> QuartzWindowServer::displays() {
  CGDirectDisplayID ids[16];
  uint32_t count = 0;
  if (CGGetActiveDisplayList(16, ids, &count) != kCGErrorSuccess) return {};
  std::vector<ScreenRect> frames;
  for (uint32_t i = 0; i < count; ++i) {
    const CGRect b = CGDisplayBounds(ids[i]);
    frames.push_back(rounded_bounds(b.origin.x, b.origin.y, b.size.width, b.size.height));
  }
  return frames;
}

FrontApp QuartzWindowServer::frontmost_app() {
  NSRunningApplication* app = [[NSWorkspace sharedWorkspace] frontmostApplication];
  if (!app) return {};
  return {std::int64_t([app processIdentifier]), text_of([app localizedName])};
}

std::int64_t QuartzWindowServer::own_pid() { return std::int64_t(getpid()); }

int QuartzCapture::macos_major_version() {
  return int([[NSProcessInfo processInfo] operatingSystemVersion].majorVersion);
}

std::optional<std::string> QuartzCapture::load_screencapturekit() {
  // Linked weakly: on a system without it the class is simply absent.
  if (NSClassFromString(@"SCScreenshotManager")) return std::nullopt;
  return "SCScreenshotManager is not available";
}

// What the rules need of a listing; the listing itself stays with it for the screenshots.
static ShareableContent listed_of(SCShareableContent* content) {
  ShareableContent listed;
  NSArray* windows = [content windows];
  for (NSUInteger i = 0; i < [windows count]; ++i)
    listed.windows.push_back(std::int64_t([(SCWindow*)[windows objectAtIndex:i] windowID]));
  NSArray* displays = [content displays];
  for (NSUInteger i = 0; i < [displays count]; ++i) {
    const CGRect f = [(SCDisplay*)[displays objectAtIndex:i] frame];
    listed.displays.push_back(rounded_bounds(f.origin.x, f.origin.y, f.size.width, f.size.height));
  }
  listed.native = std::make_shared<Content>(Content{content});
  return listed;
}

void QuartzCapture::request_shareable_content(Completion<ShareableContent> done) {
  [SCShareableContent
      getShareableContentExcludingDesktopWindows:YES
                             onScreenWindowsOnly:NO
                               completionHandler:^(SCShareableContent* content, NSError* error) {
                                 if (!content) return done(std::nullopt, error_text(error));
                                 done(listed_of(content), "");
                               }];
}

void QuartzCapture::screenshot_window(const ShareableContent& content, std::size_t window,
                                      int width, int height, Completion<Frame> done) {
  SCWindow* target = [[native_content(content) windows] objectAtIndex:window];
  SCContentFilter* filter = [[SCContentFilter alloc] initWithDesktopIndependentWindow:target];
  SCStreamConfiguration* config = [[SCStreamConfiguration alloc] init];
  config.width = size_t(width);
  config.height = size_t(height);
  config.showsCursor = NO;
  [SCScreenshotManager captureImageWithFilter:filter
                                configuration:config
                            completionHandler:screenshot_handler(std::move(done))];
}

void QuartzCapture::screenshot_display(const ShareableContent& content, std::size_t display,
                                       const ScreenRect& source, int width, int height,
                                       Completion<Frame> done) {
  SCDisplay* target = [[native_content(content) displays] objectAtIndex:display];
  SCContentFilter* filter = [[SCContentFilter alloc] initWithDisplay:target
                                                    excludingWindows:[NSArray array]];
  SCStreamConfiguration* config = [[SCStreamConfiguration alloc] init];
  config.width = size_t(width);
  config.height = size_t(height);
  config.showsCursor = NO;
  config.sourceRect = CGRectMake(source.left, source.top, source.width, source.height);
  [SCScreenshotManager captureImageWithFilter:filter
                                configuration:config
                            completionHandler:screenshot_handler(std::move(done))];
}

std::optional<WindowInfo> QuartzCapture::describe_window(std::int64_t number) {
  const auto listed = list_windows(kCGWindowListOptionIncludingWindow, CGWindowID(number));
  if (!listed || listed->empty()) return std::nullopt;
  return listed->front();
}

std::optional<Frame> QuartzCapture::legacy_window_image(std::int64_t number) {
  return legacy_image(CGRectNull, kCGWindowListOptionIncludingWindow, CGWindowID(number),
                      kCGWindowImageBoundsIgnoreFraming | kCGWindowImageNominalResolution |
                          kCGWindowImageShouldBeOpaque);
}

std::optional<Frame> QuartzCapture::legacy_region_image(const ScreenRect& r) {
  return legacy_image(CGRectMake(r.left, r.top, r.width, r.height), kCGWindowListOptionOnScreenOnly,
                      kCGNullWindowID, kCGWindowImageNominalResolution);
}

std::optional<bool> AppKitPermission::preflight() { return CGPreflightScreenCaptureAccess(); }
std::optional<bool> AppKitPermission::request() { return CGRequestScreenCaptureAccess(); }
bool AppKitPermission::qt_draws_through_cocoa() {
  return QGuiApplication::platformName() == QLatin1String("cocoa");
}

bool AppKitPermission::ask(const PermissionPrompt& prompt) {
  QMessageBox box(parent_);
  box.setWindowTitle(QString::fromStdString(prompt.title));
  box.setText(QString::fromStdString(prompt.text));
  box.setInformativeText(QString::fromStdString(prompt.informative_text));
  QPushButton* open =
      box.addButton(QString::fromStdString(prompt.accept_button), QMessageBox::AcceptRole);
  box.addButton(QString::fromStdString(prompt.reject_button), QMessageBox::RejectRole);
  box.exec();
  return box.clickedButton() == open;
}

bool AppKitPermission::open_url(std::string_view url) {
  NSURL* target = [NSURL URLWithString:ns_text(url)];
  return target && [[NSWorkspace sharedWorkspace] openURL:target];
}

void AppKitPermission::run_open(std::string_view url) { run({"/usr/bin/open", std::string(url)}); }

namespace {

class AppKitWindow : public NativeWindow {
 public:
  explicit AppKitWindow(NSWindow* window) : window_(window) {}
  std::string class_name() override { return text_of(NSStringFromClass([window_ class])); }
  std::int64_t number() override { return std::int64_t([window_ windowNumber]); }
  bool visible() override { return [window_ isVisible]; }
  long level() override { return long([window_ level]); }
  unsigned long collection_behavior() override { return [window_ collectionBehavior]; }
  long sharing_type() override { return long([window_ sharingType]); }
  bool hides_on_deactivate() override { return [window_ hidesOnDeactivate]; }
  void set_level(long level) override { [window_ setLevel:level]; }
  void set_collection_behavior(unsigned long b) override {
    [window_ setCollectionBehavior:NSWindowCollectionBehavior(b)];
  }
  void set_hides_on_deactivate(bool hides) override { [window_ setHidesOnDeactivate:hides]; }
  void set_sharing_type(long sharing) override {
    [window_ setSharingType:NSWindowSharingType(sharing)];
  }
  void set_ignores_mouse_events(bool ignores) override { [window_ setIgnoresMouseEvents:ignores]; }
  void order_front_regardless() override { [window_ orderFrontRegardless]; }

 private:
  NSWindow* window_;
};

}  // namespace

std::string AppKitWindows::qt_platform() { return QGuiApplication::platformName().toStdString(); }

std::uintptr_t AppKitWindows::view_of(QWidget* widget) {
  return widget ? std::uintptr_t(widget->winId()) : 0;
}

std::string AppKitWindows::view_class(std::uintptr_t view) {
  return text_of(NSStringFromClass([(__bridge NSView*)(void*)view class]));
}

std::unique_ptr<NativeWindow> AppKitWindows::window_of(std::uintptr_t view) {
  NSWindow* window = [(__bridge NSView*)(void*)view window];
  if (!window) return nullptr;
  return std::make_unique<AppKitWindow>(window);
}

void AppKitWindows::next_turn(QWidget* widget, std::function<void()> step) {
  QPointer<QWidget> alive(widget);
  QTimer::singleShot(0, [alive, step = std::move(step)] {
    if (alive) step();
  });
}

std::vector<std::int64_t> AppKitWindows::on_screen_window_numbers() {
  std::vector<std::int64_t> numbers;
  QuartzWindowServer server;
  for (const WindowInfo& w : server.on_screen_windows().value_or(std::vector<WindowInfo>{}))
    numbers.push_back(w.number);
  return numbers;
}

std::filesystem::path BundleCalls::executable() {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
  path.resize(strlen(path.c_str()));
  std::error_code ec;
  const auto resolved = std::filesystem::canonical(path, ec);
  return ec ? std::filesystem::path(path) : resolved;
}

std::int64_t BundleCalls::pid() { return std::int64_t(getpid()); }

void BundleCalls::unpack(const std::filesystem::path& archive, const std::filesystem::path& into) {
  if (!run({"/usr/bin/ditto", "-x", "-k", archive.string(), into.string()}))
    throw UpdateError("The downloaded update could not be unpacked.");
}

void BundleCalls::start_detached(const std::vector<std::string>& argv) {
  if (!macos::start_detached(argv)) throw UpdateError("Pellwyn could not start its new copy.");
}

std::string macos_version_text() {
  const NSOperatingSystemVersion v = [[NSProcessInfo processInfo] operatingSystemVersion];
  if (v.majorVersion <= 0) return {};
  return std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion) + "." +
         std::to_string(v.patchVersion);
}

}  // namespace pellwyn::platform::macos
