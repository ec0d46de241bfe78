#pragma once
// The side panel's call: the recommended pick with its grade and why, or a message in its place.
// UI thread only.
#include <QFrame>
#include <QString>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace pellwyn::ui {

enum class Tone { Quiet, Take };

// What the call shows. Empty texts hide their lines; no grade hides the badge.
struct CallContent {
  QString label;  // "TAKE", "WAITING", ...
  QString name;   // the card(s) to take
  std::optional<QString> grade;
  QString text;       // the summary or the message
  QString next_html;  // the "Next:" line, rich text
  Tone tone = Tone::Quiet;
  // Worked out on this computer because the service could not be reached: the "offline" tag
  // beside the label, and `status` saying why.
  bool offline = false;
  QString status;
};

class CallBox : public QFrame {
  Q_OBJECT

 public:
  CallBox();
  void render(const CallContent& content);

  QLabel* label() const { return label_; }
  QLabel* name() const { return name_; }
  QWidget* grade_host() const { return grade_host_; }
  QLabel* text() const { return text_; }
  QLabel* next() const { return next_; }
  QLabel* offline_tag() const { return offline_; }
  QLabel* status() const { return status_; }
  Tone tone() const { return tone_; }

 private:
  void set_tone(Tone tone);

  QLabel* label_ = nullptr;
  QLabel* offline_ = nullptr;
  QLabel* name_ = nullptr;
  QWidget* grade_host_ = nullptr;
  QHBoxLayout* grade_row_ = nullptr;
  QLabel* badge_ = nullptr;  // made on first use
  QLabel* text_ = nullptr;
  QLabel* next_ = nullptr;
  QLabel* status_ = nullptr;
  Tone tone_ = Tone::Quiet;
};

}  // namespace pellwyn::ui
