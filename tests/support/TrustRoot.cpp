// Adds a certificate to the machine's trusted root store, the one that every
// program's certificate checks consult. Used by the TLS tests in the Wine
// prefix they run the installer in; the host's own trust store is not touched.
//
//   TrustRoot CERTIFICATE.der
//
// Exits 0 once the certificate is in the store, 1 when the file cannot be read
// or the store refuses it (with the system's error code on stderr).

#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: TrustRoot CERTIFICATE.der\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<BYTE> der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (der.empty()) {
        std::fprintf(stderr, "TrustRoot: cannot read %s\n", argv[1]);
        return 1;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (store == nullptr) {
        std::fprintf(stderr, "TrustRoot: CertOpenStore failed (%u)\n", static_cast<unsigned>(GetLastError()));
        return 1;
    }
    const BOOL added = CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "TrustRoot: the store refused the certificate (%u)\n", static_cast<unsigned>(error));
        return 1;
    }
    return 0;
}
