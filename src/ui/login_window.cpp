/*
 * Collects sign-in details and reports them through signals; the signing in itself happens
 * elsewhere. submit() and sign_in_with_google() put the window into its busy state and then emit.
 * The receiver ends that state with show_failure(), which unlocks the form with a readable
 * message, or closes the window with dismiss(). begin_restore() and end_restore() bracket a wait
 * that the user did not start. Closing the window without dismiss() counts as cancelling.
 */
#include "ui/login_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/logging.h"
#include "ui/google_mark.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

namespace {

// The ids after # have to match the object names given to the widgets in the constructor. A
// mismatch raises no error; the widget just loses its look.
const char* const STYLE = R"(
QWidget#LoginRoot { background: #ffffff; }
QLabel#Brand { color: #111111; }
QLabel#Heading { color: #111111; }
QLabel#Field { color: #3f3f46; font-size: 13px; font-weight: 600; }
QLabel#Error { color: #b42318; font-size: 13px; }
QLabel#Note { color: #71717a; font-size: 13px; }
QLabel#Rule { color: #a1a1aa; font-size: 12px; }
QFrame#Line { background: #e4e4e7; min-height: 1px; max-height: 1px; border: none; }
QLineEdit { background: #ffffff; color: #111111; border: 1px solid #d4d4d8; border-radius: 6px; padding: 10px 12px; font-size: 14px; selection-background-color: #111111; selection-color: #ffffff; }
QLineEdit:focus { border: 1px solid #111111; }
QLineEdit:disabled { background: #f4f4f5; color: #a1a1aa; }
QPushButton#Primary { background: #111111; color: #ffffff; border: none; border-radius: 6px; padding: 11px 14px; font-size: 14px; font-weight: 600; }
QPushButton#Primary:hover { background: #27272a; }
QPushButton#Primary:disabled { background: #d4d4d8; color: #71717a; }
QPushButton#Google { background: #ffffff; color: #111111; border: 1px solid #d4d4d8; border-radius: 6px; padding: 10px 14px; font-size: 14px; font-weight: 600; }
QPushButton#Google:hover { background: #fafafa; border-color: #a1a1aa; }
QPushButton#Google:disabled { background: #f4f4f5; color: #a1a1aa; }
QPushButton#Link { background: transparent; border: none; color: #71717a; font-size: 13px; padding: 0px; }
QPushButton#Link:hover { color: #111111; }
QPushButton#LinkGold { background: transparent; border: none; color: #111111; font-size: 13px; font-weight: 600; padding: 0px; }
QPushButton#LinkGold:hover { text-decoration: underline; }
)";

const QString LOGIN_HEADING = QStringLiteral("Sign in to Pellwyn");

QString host_name() { return QString::fromStdString(config::production_host()); }

// Letter spacing as a fraction of an em, which style sheets cannot express.
QFont title_font(int pixel_size, int weight, double em_spacing) {
  QFont f;
  f.setPixelSize(pixel_size);
  // The cast lets through weights that lie between the named ones, such as the 650 used for the
  // heading.
  f.setWeight(static_cast<QFont::Weight>(weight));
  // Turns the fraction into pixels: 22 pixels at -0.03 em gives -0.66, which draws the letters
  // closer together.
  f.setLetterSpacing(QFont::AbsoluteSpacing, em_spacing * pixel_size);
  return f;
}

QPushButton* make_button(const QString& text, const char* name) {
  QPushButton* b = button(text, name);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QIcon google_icon() {
  QIcon icon(google_mark_pixmap(18));
  // The second pixmap has 36 x 36 real pixels for the same 18 x 18 area, so that Qt can choose it
  // on high-density screens.
  icon.addPixmap(google_mark_pixmap(18, 2.0));
  return icon;
}

}  // namespace

// Picks the wording for the user; the first match wins. The missing-password test comes before the
// status tests, so a 401 that says "password yet" points to Google instead of calling the password
// incorrect. Text that matches nothing is returned unchanged.
QString friendly_message(const QString& failure, long status) {
  // The comparison is done in lower case, so the words listed below must be lower case too.
  const QString f = failure.toLower();
  auto has = [&](std::initializer_list<const char*> words) {
    for (const char* w : words)
      if (f.contains(QLatin1String(w))) return true;
    return false;
  };
  if (has({"does not have a password", "password yet"}))
    return QStringLiteral("This account signs in with Google. Use Sign in with Google.");
  if (status == 409 || has({"already exists"}))
    return QStringLiteral("An account with that email already exists. Sign in instead.");
  if (status == 401 || has({"incorrect", "invalid_credentials"}))
    return QStringLiteral("Email or password is incorrect.");
  if (has({"timed out", "timeout"})) return QStringLiteral("Google sign-in timed out. Try again.");
  if (has({"connect", "could not reach"}))
    return QStringLiteral("Could not reach %1. Check your connection and try again.")
        .arg(host_name());
  return failure;
}

LoginWindow::LoginWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("LoginRoot");
  // Without this attribute a plain QWidget subclass does not paint the background from its style
  // sheet.
  setAttribute(Qt::WA_StyledBackground);
  setWindowTitle(LOGIN_HEADING);
  setFixedSize(420, 640);
  setStyleSheet(STYLE);

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(48, 44, 48, 36);
  col->setSpacing(0);

  auto* brand = label(QStringLiteral("Pellwyn"), "Brand");
  brand->setFont(title_font(22, 700, -0.03));
  brand->setAlignment(Qt::AlignCenter);
  col->addWidget(brand);
  col->addSpacing(18);
  heading_ = label(LOGIN_HEADING, "Heading");
  heading_->setFont(title_font(22, 650, -0.02));
  heading_->setAlignment(Qt::AlignCenter);
  col->addWidget(heading_);

  col->addSpacing(28);
  col->addWidget(label(QStringLiteral("Login Email"), "Field"));
  col->addSpacing(8);
  email_ = new QLineEdit;
  email_->setPlaceholderText(QStringLiteral("you@example.com"));
  col->addWidget(email_);

  col->addSpacing(16);
  auto* pw_row = new QHBoxLayout;
  pw_row->addWidget(label(QStringLiteral("Password"), "Field"));
  pw_row->addStretch();
  forgot_ = make_button(QStringLiteral("Forgot password?"), "Link");
  pw_row->addWidget(forgot_);
  col->addLayout(pw_row);
  col->addSpacing(8);
  password_ = new QLineEdit;
  password_->setEchoMode(QLineEdit::Password);
  password_->setPlaceholderText(QStringLiteral("Password"));
  col->addWidget(password_);

  col->addSpacing(12);
  error_ = label(QString(), "Error");
  error_->setWordWrap(true);
  // Room for a message is kept while there is none, so a short one does not push the buttons down
  // when it appears.
  error_->setMinimumHeight(28);
  col->addWidget(error_);
  submit_ = make_button(QStringLiteral("Sign in"), "Primary");
  submit_->setDefault(true);
  col->addWidget(submit_);

  col->addSpacing(22);
  auto* divider = new QHBoxLayout;
  divider->setSpacing(12);
  divider->addWidget(rule("Line"), 1);
  divider->addWidget(label(QStringLiteral("or"), "Rule"));
  divider->addWidget(rule("Line"), 1);
  col->addLayout(divider);

  col->addSpacing(22);
  google_ = make_button(QStringLiteral("  Sign in with Google"), "Google");
  google_->setIcon(google_icon());
  google_->setIconSize(QSize(18, 18));
  col->addWidget(google_);

  col->addSpacing(28);
  auto* mode_row = new QHBoxLayout;
  mode_row->setSpacing(4);
  mode_row->addStretch();
  note_ = label(QStringLiteral("New to Pellwyn?"), "Note");
  mode_row->addWidget(note_);
  mode_link_ = make_button(QStringLiteral("Create an account"), "LinkGold");
  mode_row->addWidget(mode_link_);
  mode_row->addStretch();
  col->addLayout(mode_row);
  col->addStretch();

  // The form reads top to bottom; the links beside and below it come after the button.
  setTabOrder(email_, password_);
  setTabOrder(password_, submit_);
  setTabOrder(submit_, google_);
  setTabOrder(google_, forgot_);
  setTabOrder(forgot_, mode_link_);

  connect(submit_, &QPushButton::clicked, this, &LoginWindow::submit);
  // Enter in the email field moves on to the password; Enter there submits.
  connect(email_, &QLineEdit::returnPressed, this,
          [this] { password_->setFocus(Qt::TabFocusReason); });
  connect(password_, &QLineEdit::returnPressed, this, &LoginWindow::submit);
  connect(google_, &QPushButton::clicked, this, &LoginWindow::sign_in_with_google);
  connect(mode_link_, &QPushButton::clicked, this, &LoginWindow::toggle_mode);
  // Connected signal to signal: the window does nothing itself when this link is clicked.
  connect(forgot_, &QPushButton::clicked, this, &LoginWindow::forgot_password_requested);
}

QString LoginWindow::message() const { return error_->text(); }
bool LoginWindow::busy() const { return busy_; }

void LoginWindow::set_busy(bool busy, const QString& message) {
  busy_ = busy;
  // The casts give the list one element type, which its deduction needs. The "Forgot password?"
  // link is not in the list and stays usable while busy.
  for (QWidget* w : {static_cast<QWidget*>(submit_), static_cast<QWidget*>(google_),
                     static_cast<QWidget*>(mode_link_), static_cast<QWidget*>(email_),
                     static_cast<QWidget*>(password_)})
    w->setEnabled(!busy);
  // Replaces whatever stood there, so an empty message also clears an old error.
  error_->setText(message);
}

void LoginWindow::begin_restore(const QString& message) { set_busy(true, message); }

void LoginWindow::end_restore() { set_busy(false, QString()); }

void LoginWindow::dismiss() {
  // Set before close(), because that runs closeEvent() at once and the flag is what keeps it from
  // emitting cancelled().
  dismissed_ = true;
  close();
}

void LoginWindow::submit() {
  // A second request must not start while one is running.
  if (busy_) return;
  const QString email = email_->text().trimmed();
  // The email is trimmed but the password is not, as spaces may be part of it.
  const QString password = password_->text();
  if (!email.contains('@')) {
    error_->setText(QStringLiteral("Enter a valid email address."));
    return;
  }
  // Applies to signing in as well as registering: 7 characters are refused here without a request,
  // 8 go through.
  if (password.size() < 8) {
    error_->setText(QStringLiteral("Password must be at least 8 characters."));
    return;
  }
  // Busy comes before the signal because a directly connected receiver may fail and call
  // show_failure() during the emit. The other way round, the form would be locked again after that
  // answer, with nothing left to unlock it.
  set_busy(true, mode_ == PasswordMode::Register ? QStringLiteral("Creating your account…")
                                                 : QStringLiteral("Signing in…"));
  emit password_submitted(mode_, email, password);
}

void LoginWindow::sign_in_with_google() {
  if (busy_) return;
  // The same order as in submit(): lock the form first, then emit.
  set_busy(true, QStringLiteral("Finish signing in with Google in your browser…"));
  emit browser_sign_in_requested();
}

void LoginWindow::toggle_mode() {
  // Reads the mode before changing it; the texts below describe the mode being entered. The typed
  // email and password are kept.
  const bool to_register = mode_ == PasswordMode::SignIn;
  mode_ = to_register ? PasswordMode::Register : PasswordMode::SignIn;
  heading_->setText(to_register ? QStringLiteral("Create your account") : LOGIN_HEADING);
  submit_->setText(to_register ? QStringLiteral("Create account") : QStringLiteral("Sign in"));
  note_->setText(to_register ? QStringLiteral("Already a member?")
                             : QStringLiteral("New to Pellwyn?"));
  mode_link_->setText(to_register ? QStringLiteral("Sign in")
                                  : QStringLiteral("Create an account"));
  // Resetting a password makes no sense for an account that does not exist yet.
  forgot_->setVisible(!to_register);
  // An error from the other mode would no longer fit the form.
  error_->clear();
}

void LoginWindow::show_failure(const QString& failure, long status) {
  // A refusal's text comes from the service and may repeat what the user typed: only its status
  // is logged. Transport and local failures are the program's own words.
  if (status != 0) {
    qCWarning(logging::ui()) << "sign-in refused by the service, status" << status;
  } else {
    qCWarning(logging::ui()) << "sign-in failed:" << failure;
  }
  // Unlocks the fields and shows the message in one step, so the user can correct the input and
  // try again.
  set_busy(false, friendly_message(failure, status));
}

void LoginWindow::closeEvent(QCloseEvent* event) {
  // Tells the user closing the window from the program doing so through dismiss(). The close is
  // accepted in both cases.
  if (!dismissed_) emit cancelled();
  event->accept();
}

}  // namespace pellwyn::ui
