// The list texts kept in the settings and the database (text lists, remembered cards, text
// corrections): any text decodes to a list or to nothing, and what decodes encodes to a text
// that decodes to the same list.
#include "FuzzSupport.h"

#include "models/Device.h"
#include "models/TokenSubstitution.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));

    const QStringList strings = StringListCoder::decode(text);
    FUZZ_CHECK(StringListCoder::decode(StringListCoder::encode(strings)) == strings, StringListCoder::encode(strings));

    const QList<DeviceRef> devices = DeviceRefCoder::decode(text);
    FUZZ_CHECK(DeviceRefCoder::decode(DeviceRefCoder::encode(devices)) == devices, DeviceRefCoder::encode(devices));

    const QList<TokenSubstitution> rules = TokenSubstitutionCoder::decode(text);
    FUZZ_CHECK(TokenSubstitutionCoder::decode(TokenSubstitutionCoder::encode(rules)) == rules,
               TokenSubstitutionCoder::encode(rules));
    return 0;
}
