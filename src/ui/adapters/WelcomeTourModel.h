/*
 * Declares the QML-facing tour object, which QML cannot create itself. Every page-dependent
 * property notifies through the single stepChanged() signal, while pageCount and skipTitle are
 * constant. QML reads the properties and calls advance() or skip(); finished() fires when the tour
 * ends.
 */
#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The tour's page being shown, its texts and its two actions. Ending the tour (Start now or
// Skip) marks it seen before finished() is emitted.
class WelcomeTourModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY stepChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stepChanged)
    Q_PROPERTY(bool isHero READ isHero NOTIFY stepChanged)
    Q_PROPERTY(QVariantList steps READ steps NOTIFY stepChanged)
    Q_PROPERTY(bool showsSkip READ showsSkip NOTIFY stepChanged)
    Q_PROPERTY(QString mainButtonTitle READ mainButtonTitle NOTIFY stepChanged)
    Q_PROPERTY(QString skipTitle READ skipTitle CONSTANT)

public:
    explicit WelcomeTourModel(QObject* parent = nullptr);

    int step() const { return step_; }
    int pageCount() const;
    QString title() const;
    QString subtitle() const;
    bool isHero() const;
    QVariantList steps() const;
    bool showsSkip() const;
    QString mainButtonTitle() const;
    QString skipTitle() const;

    Q_INVOKABLE void advance();
    Q_INVOKABLE void skip();

signals:
    // Emitted on every page change; it refreshes all the page-dependent properties at once.
    void stepChanged();
    void finished();

private:
    void finish();

    // Index into WelcomeTourPresenter::pages(); the tour starts on the first page.
    int step_ = 0;
    // Once true it never resets, which makes advance() and skip() no-ops.
    bool finished_ = false;
};
