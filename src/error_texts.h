// The texts of the errors that the standard streams report, in French and
// the same on every platform.
#pragma once

/// The text for the errno value `error`: the project's own words for each
/// error that reading or writing a standard stream can give, in ASCII
/// without accented letters as the console's messages are, or "erreur N"
/// for any other number. No C library text is used, so a failure gives the
/// same bytes on every platform and in every locale.
const char* error_text(int error);
