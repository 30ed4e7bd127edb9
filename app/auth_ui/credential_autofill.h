#pragma once

namespace velk::app {

// The platform's autofill of saved credentials for one group of sign-in
// fields. The fields carry their hint in the dynamic property "autofillHint".
// Linux has no such service, so the program uses NoCredentialAutofill.
class CredentialAutofill {
public:
    virtual ~CredentialAutofill() = default;
    // The fields went away without a sign-in: drop the pending context.
    virtual void cancel() = 0;
    // The sign-in went through; `save` offers to store the credentials.
    virtual void finish(bool save) = 0;
};

class NoCredentialAutofill final : public CredentialAutofill {
public:
    void cancel() override {}
    void finish(bool) override {}
};

// The dynamic property that names a field's autofill hint.
inline constexpr const char* autofillHintProperty = "autofillHint";

} // namespace velk::app
