// Only what the macOS adapter uses of Apple's frameworks, declared from Apple's documentation so
// that the adapter can be checked for syntax on a machine without the SDK. Not Apple's headers:
// a name used here and missing below is what the check catches. Values of constants follow the
// documentation where it gives them; the check only needs them to be constants.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// --- MacTypes and Core Foundation ---------------------------------------------------------
typedef unsigned char UInt8;
// Fixed at 32 bits. A plain unsigned long would be 64 bits on a 64-bit Mac and hide narrowing
// mistakes from the check.
typedef uint32_t UInt32;
typedef int32_t SInt32;
// Signed, with zero for success. noErr and errSecSuccess are both 0, so either constant tests a
// status correctly.
typedef SInt32 OSStatus;
// Four characters packed into 32 bits, the first in the highest byte: 'abcd' is 0x61626364.
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef UInt32 OptionBits;
typedef unsigned long ItemCount;
typedef unsigned long ByteCount;
// A byte, and a different type from both C++ bool and the signed BOOL of Objective-C further down;
// the three convert silently.
typedef unsigned char Boolean;
enum { noErr = 0 };

// Signed and 64 bits wide on a 64-bit Mac, so storing a length in an int narrows it.
typedef long CFIndex;
typedef UInt32 CFStringEncoding;
enum { kCFStringEncodingUTF8 = 0x08000100 };
// Any of the reference types below converts to this one without a cast, which lets CFRelease take
// them all; going back needs a cast.
typedef const void* CFTypeRef;
// Each reference points to its own incomplete struct, so passing a string where a URL is expected
// fails to compile.
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFData* CFDataRef;
typedef const struct __CFURL* CFURLRef;
extern "C" {
// Results of functions with Create or Copy in their names belong to the caller and need one
// release each; results of Get functions do not. A null argument crashes, so check before
// releasing.
void CFRelease(CFTypeRef cf);
// Points into the data object's own storage, so the bytes must be copied out before the object is
// released.
const UInt8* CFDataGetBytePtr(CFDataRef data);
CFIndex CFDataGetLength(CFDataRef data);
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* text,
                                      CFStringEncoding encoding);
// The length counts bytes of the path, not characters, so a non-ASCII path needs its encoded size.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer,
                                                 CFIndex length, Boolean is_directory);
}

// --- Core Graphics --------------------------------------------------------------------------
typedef double CGFloat;
struct CGPoint {
  CGFloat x, y;
};
struct CGSize {
  CGFloat width, height;
};
// Position and size are nested, so the width is size.width, and all four values are doubles that
// need rounding before use as pixels.
struct CGRect {
  CGPoint origin;
  CGSize size;
};
typedef uint32_t CGWindowID;
typedef uint32_t CGDirectDisplayID;
typedef uint32_t CGWindowListOption;
typedef uint32_t CGWindowImageOption;
typedef int32_t CGError;
enum { kCGErrorSuccess = 0 };
enum { kCGNullWindowID = 0 };
// Bits to be combined with |: on-screen only plus no desktop elements is 1 | 16 = 17. The "all"
// option is zero, so it cannot be tested for with &.
enum {
  kCGWindowListOptionAll = 0,
  kCGWindowListOptionOnScreenOnly = 1 << 0,
  kCGWindowListOptionIncludingWindow = 1 << 3,
  kCGWindowListExcludeDesktopElements = 1 << 4,
};
enum {
  kCGWindowImageBoundsIgnoreFraming = 1 << 0,
  kCGWindowImageShouldBeOpaque = 1 << 1,
  kCGWindowImageNominalResolution = 1 << 4,
};
// Unlike the Core Foundation references, this pointer is not to const. It has its own release
// function, CGImageRelease.
typedef struct CGImage* CGImageRef;
typedef struct CGDataProvider* CGDataProviderRef;
extern "C" {
// Declared without a value, which is enough for a syntax check because nothing is linked.
extern const CGRect CGRectNull;
extern const CFStringRef kCGWindowOwnerName, kCGWindowOwnerPID, kCGWindowNumber, kCGWindowName,
    kCGWindowLayer, kCGWindowIsOnscreen, kCGWindowAlpha, kCGWindowBounds;
// The returned array is the caller's to release, and it can be null.
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relative_to);
CGImageRef CGWindowListCreateImage(CGRect bounds, CGWindowListOption option, CGWindowID window,
                                   CGWindowImageOption image_option);
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
// Can exceed width times the pixel size when rows are padded, so row y starts at y times this
// value and never at y * width * 4.
size_t CGImageGetBytesPerRow(CGImageRef image);
// The provider still belongs to the image: do not release it, and do not use it once the image has
// gone.
CGDataProviderRef CGImageGetDataProvider(CGImageRef image);
CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);
void CGImageRelease(CGImageRef image);
// The first argument is the capacity of the array; the count receives how many entries were filled
// in.
CGError CGGetActiveDisplayList(uint32_t max_displays, CGDirectDisplayID* displays, uint32_t* count);
CGRect CGDisplayBounds(CGDirectDisplayID display);
// Reports the present permission without prompting, whereas the request function below may show
// the system's dialog.
bool CGPreflightScreenCaptureAccess(void);
bool CGRequestScreenCaptureAccess(void);
}
// Inline so that several source files can include the header. The inner braces fill the origin and
// then the size: (1, 2, 3, 4) gives origin 1, 2 and size 3 by 4.
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  return CGRect{{x, y}, {width, height}};
}

// --- Security (code signatures) ------------------------------------------------------------
typedef const struct __SecCode* SecStaticCodeRef;
typedef const struct __SecRequirement* SecRequirementRef;
typedef UInt32 SecCSFlags;
// Bits again, so all three checks together make 1 | 8 | 16 = 25. The default is zero and adds
// nothing when combined.
enum {
  kSecCSDefaultFlags = 0,
  kSecCSCheckAllArchitectures = 1 << 0,
  kSecCSCheckNestedCode = 1 << 3,
  kSecCSStrictValidate = 1 << 4,
};
enum { errSecSuccess = 0 };
extern "C" {
// The result comes back through the last argument and is meaningful only when the status is
// errSecSuccess; the caller then releases it.
OSStatus SecStaticCodeCreateWithPath(CFURLRef path, SecCSFlags flags, SecStaticCodeRef* code);
OSStatus SecRequirementCreateWithString(CFStringRef text, SecCSFlags flags,
                                        SecRequirementRef* requirement);
OSStatus SecStaticCodeCheckValidity(SecStaticCodeRef code, SecCSFlags flags,
                                    SecRequirementRef requirement);
}

// --- Carbon event hot keys ------------------------------------------------------------------
typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventHotKeyRef* EventHotKeyRef;
// Names and types of parameters share one underlying type, so swapping them in a GetEventParameter
// call still compiles.
typedef OSType EventParamName;
typedef OSType EventParamType;
struct EventTypeSpec {
  OSType eventClass;
  UInt32 eventKind;
};
// Travels with the hot key event. A handler reads it back to learn which registered key was
// pressed, so each id must be unique under its signature.
struct EventHotKeyID {
  OSType signature;
  UInt32 id;
};
// The user data is the pointer given to InstallEventHandler, passed on unchanged, so what it
// points to must outlive the handler.
typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef handler, EventRef event,
                                        void* user_data);
typedef EventHandlerProcPtr EventHandlerUPP;
extern "C" {
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr proc);
EventTargetRef GetApplicationEventTarget(void);
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount count,
                             const EventTypeSpec* types, void* user_data, EventHandlerRef* out);
OSStatus RemoveEventHandler(EventHandlerRef handler);
// Keep the reference written to the last argument: UnregisterEventHotKey needs it, not the id.
OSStatus RegisterEventHotKey(UInt32 key_code, UInt32 modifiers, EventHotKeyID id,
                             EventTargetRef target, OptionBits options, EventHotKeyRef* out);
OSStatus UnregisterEventHotKey(EventHotKeyRef hotkey);
// The size is the capacity of the caller's buffer in bytes. The two "actual" pointers may be null
// when the answer is not needed.
OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desired,
                           EventParamType* actual, ByteCount size, ByteCount* actual_size,
                           void* data);
UInt32 GetEventKind(EventRef event);
}

// --- dyld -----------------------------------------------------------------------------------
extern "C" int _NSGetExecutablePath(char* buffer, uint32_t* size);

// --- Objective-C: Foundation, AppKit, ScreenCaptureKit ---------------------------------------
#ifdef __OBJC__
typedef signed char BOOL;
// The cast keeps the type BOOL. As a signed char it holds only the low byte, so an int of 256
// assigned to it becomes 0, or NO.
#define YES ((BOOL)1)
#define NO ((BOOL)0)
#ifndef nil
// Guarded because a compiler header included earlier may have defined it already.
#define nil nullptr
#endif
typedef long NSInteger;
typedef unsigned long NSUInteger;

@class NSString, NSError;

@interface NSObject
+ (instancetype)alloc;
+ (Class)class;
- (instancetype)init;
- (Class)class;
- (BOOL)isKindOfClass:(Class)kind;
@end

typedef NSUInteger NSStringEncoding;
enum { NSUTF8StringEncoding = 4 };
// The length is in bytes of the given encoding, and the bytes need no terminating zero.
@interface NSString : NSObject
- (instancetype)initWithBytes:(const void*)bytes
                       length:(NSUInteger)length
                     encoding:(NSStringEncoding)encoding;
- (const char*)UTF8String;
@end
@interface NSConstantString : NSString
@end

@interface NSNumber : NSObject
- (double)doubleValue;
@end
@interface NSArray : NSObject
+ (instancetype)array;
- (NSUInteger)count;
- (id)objectAtIndex:(NSUInteger)index;
@end
@interface NSDictionary : NSObject
- (id)objectForKey:(id)key;
@end
@interface NSURL : NSObject
+ (instancetype)URLWithString:(NSString*)text;
@end
@interface NSError : NSObject
- (NSString*)localizedDescription;
@end
struct NSOperatingSystemVersion {
  NSInteger majorVersion, minorVersion, patchVersion;
};
@interface NSProcessInfo : NSObject
+ (NSProcessInfo*)processInfo;
- (NSOperatingSystemVersion)operatingSystemVersion;
@end
extern "C" {
// The lookup by name gives Nil when no loaded class has that name, so a class can be used without
// linking against its framework.
NSString* NSStringFromClass(Class kind);
Class NSClassFromString(NSString* name);
}
// Hands the caller's ownership to ARC, which releases the object later. Calling CFRelease on it as
// well would release it twice.
inline id CFBridgingRelease(CFTypeRef object) { return (__bridge_transfer id)object; }

@interface NSRunningApplication : NSObject
- (pid_t)processIdentifier;
- (NSString*)localizedName;
@end
@interface NSWorkspace : NSObject
+ (NSWorkspace*)sharedWorkspace;
- (NSRunningApplication*)frontmostApplication;
- (BOOL)openURL:(NSURL*)url;
@end
@class NSWindow;
@interface NSView : NSObject
- (NSWindow*)window;
@end
typedef NSInteger NSWindowLevel;
typedef NSUInteger NSWindowCollectionBehavior;
typedef NSUInteger NSWindowSharingType;
@interface NSWindow : NSObject
- (NSWindowLevel)level;
- (void)setLevel:(NSWindowLevel)level;
- (NSWindowCollectionBehavior)collectionBehavior;
- (void)setCollectionBehavior:(NSWindowCollectionBehavior)behavior;
- (NSWindowSharingType)sharingType;
- (void)setSharingType:(NSWindowSharingType)sharing;
- (BOOL)hidesOnDeactivate;
- (void)setHidesOnDeactivate:(BOOL)hides;
- (BOOL)isVisible;
- (NSInteger)windowNumber;
- (void)orderFrontRegardless;
- (void)setIgnoresMouseEvents:(BOOL)ignores;
@end

@interface SCWindow : NSObject
@property(readonly) CGWindowID windowID;
@end
@interface SCDisplay : NSObject
@property(readonly) CGRect frame;
@end
@interface SCShareableContent : NSObject
@property(readonly) NSArray* windows;
// Untyped arrays: elements come back as id, so the compiler cannot check what kind of object is
// taken out.
@property(readonly) NSArray* displays;
+ (void)getShareableContentExcludingDesktopWindows:(BOOL)exclude_desktop
                               onScreenWindowsOnly:(BOOL)on_screen_only
                                 completionHandler:
                                     (void (^)(SCShareableContent* content, NSError* error))handler;
@end
@interface SCContentFilter : NSObject
- (instancetype)initWithDesktopIndependentWindow:(SCWindow*)window;
- (instancetype)initWithDisplay:(SCDisplay*)display excludingWindows:(NSArray*)excluded;
@end
@interface SCStreamConfiguration : NSObject
@property size_t width;
@property size_t height;
@property BOOL showsCursor;
// A rectangle in points with fractional values, while the width and height above count whole
// output pixels.
@property CGRect sourceRect;
@end
@interface SCScreenshotManager : NSObject
+ (void)captureImageWithFilter:(SCContentFilter*)filter
                 configuration:(SCStreamConfiguration*)configuration
             completionHandler:(void (^)(CGImageRef image, NSError* error))handler;
@end
#endif
