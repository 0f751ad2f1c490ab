// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmliczenie.h"

#include "dialogs.h"
#include "numbers.h"

#include <QFontDatabase>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// A face where the system has it, else the system's own sans-serif face.
// Qt's text is Unicode, so the Central European character set needs nothing.
QFont fontOrSansSerif(const QString &family, double pointSize, QFont::Weight weight)
{
    QFont font(QFontDatabase::hasFamily(family) ? family
                                                : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

// The numbers' font: the boxes and both labels.
QFont numbersFont()
{
    return fontOrSansSerif(u"MS Sans Serif"_s, 13.5, QFont::Bold);
}

// A multi-line, right-aligned box in which Tab moves on, as in every form.
void setUpNumberBox(QPlainTextEdit *box)
{
    box->setFont(numbersFont());
    box->setTabChangesFocus(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTextOption option = box->document()->defaultTextOption();
    option.setAlignment(Qt::AlignRight);
    box->document()->setDefaultTextOption(option);
    box->setPlainText(u"0"_s);
}

} // namespace

frmLiczenie::frmLiczenie()
    : Form({.name = u"frmLiczenie"_s, .caption = u"Program matematyczny"_s, .clientWidth = 4935, .clientHeight = 3555})
{
}

void frmLiczenie::build()
{
    // The classic forms' own font, which the option buttons' captions were
    // measured in; wider defaults would cut "Odejmowanie" short.
    client()->setFont(fontOrSansSerif(u"MS Sans Serif"_s, 8.25, QFont::Normal));

    // Created in tab order.
    txtLiczba1 = add<QPlainTextEdit>(u"txtLiczba1"_s, {656, 720, 1100, 468});
    setUpNumberBox(txtLiczba1);
    txtLiczba1->setAccessibleName(u"Pierwsza liczba"_s);
    txtLiczba2 = add<QPlainTextEdit>(u"txtLiczba2"_s, {3480, 720, 1100, 468});
    setUpNumberBox(txtLiczba2);
    txtLiczba2->setAccessibleName(u"Druga liczba"_s);

    // Siblings, so one group: exactly one of them is selected.
    optDodaj = add<QRadioButton>(u"optDodaj"_s, {1866, 600, 1440, 200});
    optDodaj->setText(u"Dodawanie"_s);
    optDodaj->setChecked(true);
    optOdejmuj = add<QRadioButton>(u"optOdejmuj"_s, {1866, 840, 1440, 200});
    optOdejmuj->setText(u"Odejmowanie"_s);
    optMnoz = add<QRadioButton>(u"optMnoz"_s, {1866, 1080, 1200, 200});
    optMnoz->setText(u"Mnożenie"_s);
    optDziel = add<QRadioButton>(u"optDziel"_s, {1866, 1320, 1200, 200});
    optDziel->setText(u"Dzielenie"_s);

    cmdStart = add<QPushButton>(u"cmdStart"_s, {1980, 1920, 972, 372});
    cmdStart->setText(u"&Start"_s);
    // Enter presses the focused button; in the boxes it still starts a new line.
    cmdStart->setAutoDefault(true);

    lblWynik = add<QLabel>(u"lblWynik"_s, {900, 2520, 1356, 348});
    lblWynik->setFont(numbersFont());
    lblWynik->setText(u"Wynik:"_s);
    lblWynik->adjustSize(); // sizes itself to its text
    lblWyswietl = add<QLabel>(u"lblWyswietl"_s, {2580, 2520, 1452, 372});
    lblWyswietl->setFont(numbersFont());
    lblWyswietl->setText(u"0"_s);

    on(cmdStart.data(), &QPushButton::clicked, &frmLiczenie::cmdStart_Click);
}

void frmLiczenie::cmdStart_Click()
{
    const double a = leadingNumber(txtLiczba1->toPlainText());
    const double b = leadingNumber(txtLiczba2->toPlainText());
    if (optDodaj->isChecked()) {
        lblWyswietl->setText(generalNumber(a + b));
    } else if (optOdejmuj->isChecked()) {
        lblWyswietl->setText(generalNumber(a - b));
    } else if (optMnoz->isChecked()) {
        lblWyswietl->setText(generalNumber(a * b));
    } else if (optDziel->isChecked()) {
        if (b == 0) {
            msgBox(u"Dzielenie przez 0 jest niemożliwe!"_s);
            return;
        }
        // The quotient is a single: it shows the single's value, not the double's.
        const float q = toSingle(a / b);
        lblWyswietl->setText(formatSingle(q, u"0.00"));
    }
}

} // namespace ulmeno
