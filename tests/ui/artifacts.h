#pragma once
// Renders a widget to a PNG under the build's artifacts folder so that a person can look at what
// each state shows. The images are for eyes, not for comparison.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

inline QString save_artifact(QWidget* w, const QString& name, qreal dpr = 1.0) {
  QDir().mkpath(PELLWYN_ARTIFACTS);
  // A window on screen keeps the size its own layout logic gave it; one never shown is fitted.
  if (!w->isVisible()) w->adjustSize();
  QImage image(w->size() * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(QColor(40, 44, 52));  // a dark backdrop where the game would be
  {
    QPainter p(&image);
    w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  const QString path = QStringLiteral(PELLWYN_ARTIFACTS "/%1@%2x.png").arg(name).arg(dpr);
  image.save(path);
  return path;
}
