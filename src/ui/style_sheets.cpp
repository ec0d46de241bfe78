/*
 * Turns a Sheet value into finished style sheet text. style_sheet asks its cache first; on a miss
 * load reads the resource and passes it through with_palette, and the result is kept for the rest
 * of the run. The cache has no lock, so calls must stay on one thread.
 */
#include "ui/style_sheets.h"

#include <QFile>
#include <QRegularExpression>
#include <map>

#include "core/logging.h"
#include "ui/palette.h"

// A resource compiled into a static library is only registered when something refers to it.
static void register_styles() { Q_INIT_RESOURCE(styles); }

namespace pellwyn::ui {

namespace {

const char* resource(Sheet sheet) {
  switch (sheet) {
    case Sheet::SidePanel:
      return ":/pellwyn/styles/side_panel.qss";
    case Sheet::DeckWindow:
      return ":/pellwyn/styles/deck_window.qss";
    case Sheet::Settings:
      return ":/pellwyn/styles/settings.qss";
    case Sheet::Login:
      return ":/pellwyn/styles/login.qss";
    case Sheet::AccountRow:
      return ":/pellwyn/styles/account_row.qss";
  }
  return "";
}

QString load(Sheet sheet) {
  // Must come before the file is opened, or the path may not be found.
  register_styles();
  QFile file(QString::fromLatin1(resource(sheet)));
  if (!file.open(QIODevice::ReadOnly)) {
    // Built into the program, so this is a packaging fault; the window falls back to Qt's look.
    qCWarning(logging::ui()) << "style sheet" << file.fileName()
                             << "is missing:" << file.errorString();
    return {};
  }
  return with_palette(QString::fromUtf8(file.readAll()));
}

}  // namespace

// Copies the text between matches and swaps each known name for its colour. An unknown "@name"
// stays as written, and inserted colours are not scanned again.
QString with_palette(QString text) {
  static const QRegularExpression NAME(QStringLiteral("@([a-z_]+)"));
  QString out;
  qsizetype from = 0;
  for (auto it = NAME.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(from, m.capturedStart() - from);
    const QByteArray name = m.captured(1).toLatin1();
    const char* colour = nullptr;
    for (const palette::Named& entry : palette::STYLE_COLOURS) {
      // The whole name has to match, so "@gold_dark" is never read as "@gold" plus a rest. The
      // loop does not stop at a hit: the last equal entry would win.
      if (entry.name == std::string_view(name.constData(), static_cast<size_t>(name.size())))
        colour = entry.colour;
    }
    out += colour != nullptr ? QString::fromLatin1(colour) : m.captured(0);
    from = m.capturedEnd();
  }
  out += QStringView(text).mid(from);
  return out;
}

// A failed load is cached as an empty string too, so its warning appears once per sheet and the
// file is not tried again.
QString style_sheet(Sheet sheet) {
  static std::map<Sheet, QString> cache;
  auto it = cache.find(sheet);
  if (it == cache.end()) it = cache.emplace(sheet, load(sheet)).first;
  return it->second;
}

}  // namespace pellwyn::ui
