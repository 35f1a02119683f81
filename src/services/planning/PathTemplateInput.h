#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

// One value a template asks the user for, once per card.
class PathTemplateInput {
public:
    // Trims the label; an empty label becomes "Value".
    explicit PathTemplateInput(const QString& label);

    const QString& label() const { return label_; }
    // Identity in lists: the label lower-cased.
    QString id() const { return label_.toLower(); }

    bool operator==(const PathTemplateInput& other) const { return label_ == other.label_; }

private:
    QString label_;
};

inline size_t qHash(const PathTemplateInput& input, size_t seed = 0) { return qHash(input.label(), seed); }
