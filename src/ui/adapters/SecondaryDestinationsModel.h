#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class Panels;

// The additional destinations of the edited project. Its screen resets it with the project's
// list and primary destination and reads `paths()` back after each `edited()`.
class SecondaryDestinationsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by its screen")
    Q_PROPERTY(QStringList paths READ paths NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    // Why the last chosen folder was not added; empty when it was.
    Q_PROPERTY(QString refusal READ refusal NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    SecondaryDestinationsModel(Panels& panels, QObject* parent = nullptr);

    void reset(const QStringList& paths, const QString& primaryDestination);
    void setPrimaryDestination(const QString& primaryDestination);

    const QStringList& paths() const { return paths_; }
    bool isEmpty() const { return paths_.isEmpty(); }
    const QString& refusal() const { return refusal_; }
    QVariantMap texts() const;

    // Runs the folder chooser and adds the folder it returns.
    Q_INVOKABLE void addDestination();
    Q_INVOKABLE void remove(int index);

signals:
    void changed();
    void edited();

private:
    Panels& panels_;
    QStringList paths_;
    QString primary_;
    QString refusal_;
};
