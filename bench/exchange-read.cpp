// Reads an exchange file just under the size limit whose additional destinations are short,
// half of them repeats: the time the new-project sheet waits after choosing such a file.
#include "services/exchange/ProjectTransfer.h"

#include <QElapsedTimer>
#include <cstdio>

int main()
{
    QByteArray list;
    for (int i = 0; list.size() < ProjectTransfer::maximumFileSize - 200; ++i)
        list += (i ? "," : "") + QByteArrayLiteral("\"/d/") + QByteArray::number(i / 2) + '"';
    const QByteArray bytes = R"({"schemaVersion":1,"project":{"name":"Big","destinationPath":"/a","secondaryDestinationPaths":[)" + list + "]}}";

    QElapsedTimer timer;
    timer.start();
    const Project project = ProjectTransfer::project(bytes);
    std::printf("%lld bytes, %lld destinations kept: %lld ms\n", static_cast<long long>(bytes.size()),
                static_cast<long long>(project.secondaryDestinationPaths.size()), static_cast<long long>(timer.elapsed()));
    return 0;
}
