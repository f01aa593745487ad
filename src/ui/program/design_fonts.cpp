/*
 * Walks a widget tree and extends each explicitly set font whose only family is a known design
 * face into a list of families, which Qt tries in order.
 */
#include "ui/program/design_fonts.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

#include "errors/qt/app_exception_dm.h"

namespace vendrill {
namespace {

// The match is exact and case-sensitive; an empty result tells AddTo to leave the font alone.
QStringList Fallbacks(const QString& family) {
    if (family == QLatin1String("MS Sans Serif"))
        return {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans Condensed"),
                QStringLiteral("DejaVu Sans")};
    if (family == QLatin1String("Arial"))
        return {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                QStringLiteral("DejaVu Sans")};
    return {};
}

void AddTo(QWidget* widget) {
    QFont font = widget->font();
    QStringList families = font.families();
    // A list that was already extended has more than one family, so a repeated call adds nothing
    // twice.
    if (families.size() != 1) return;
    const QStringList fallbacks = Fallbacks(families.first());
    if (fallbacks.isEmpty()) return;
#ifdef Q_OS_WIN
    // Windows has a face of its own for dialogs' text: its message font's.
    // The designed bitmap face is drawn unevenly spaced where it stands in.
    if (families.first() == QLatin1String("MS Sans Serif") && !SystemMessageFace().isEmpty())
        families.prepend(SystemMessageFace());
#endif
    // Order is preference: Arial becomes Arial, Liberation Sans, Arimo, DejaVu Sans.
    font.setFamilies(families + fallbacks);
    font.setStyleHint(QFont::SansSerif);
    widget->setFont(font);
}

}  // namespace

void AddFontFallbacks(QWidget* root) {
    if (root->testAttribute(Qt::WA_SetFont)) AddTo(root);
    // The search is recursive but leaves out root itself, hence the separate check above.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (child->testAttribute(Qt::WA_SetFont)) AddTo(child);
    }
}

}  // namespace vendrill
