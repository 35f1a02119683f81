// Reads an exchange file with as many additional destinations as a file may hold, each as long
// as a destination may be, half of them repeats: the time the new-project sheet waits after
// choosing such a file. A file listing more is refused before its entries are looked at.
#include "services/exchange/ProjectTransfer.h"

#include <QElapsedTimer>
#include <cstdio>

int main()
{
    QByteArray list;
    for (qsizetype i = 0; i < ProjectTransfer::maximumSecondaryDestinations; ++i)
        list += (i ? "," : "") + QByteArrayLiteral("\"/d/") + QByteArray::number(i / 2) + '/' + QByteArray(990, 'x') + '"';
    const QByteArray bytes = R"({"schemaVersion":1,"project":{"name":"Big","destinationPath":"/a","secondaryDestinationPaths":[)" + list + "]}}";

    QElapsedTimer timer;
    timer.start();
    const Project project = ProjectTransfer::project(bytes);
    std::printf("%lld bytes, %lld destinations kept: %lld ms\n", static_cast<long long>(bytes.size()),
                static_cast<long long>(project.secondaryDestinationPaths.size()), static_cast<long long>(timer.elapsed()));
    return 0;
}
