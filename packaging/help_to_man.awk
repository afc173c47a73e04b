# Turns docs/help.txt, the one help text, into the rigtrak(1) man page, so
# that F1 and man say the same: its capitalised lines become the sections,
# the text before the first of them the description, and the rest keeps its
# layout (the key and option columns). Run as
#   awk -v version=261.304 -f help_to_man.awk docs/help.txt > rigtrak.1
function roff(s) {
  gsub(/\\/, "\\\\e", s)
  gsub(/-/, "\\\\-", s)
  if (s ~ /^[.']/) s = "\\&" s
  return s
}
NR == 1 {
  print ".TH RIGTRAK 1 \"\" \"RIGTRAK " version "\" \"User Commands\""
  print ".SH NAME"
  print "rigtrak \\- record, show and identify FM transmitters from a receiver's discriminator audio"
  print ".SH SYNOPSIS"
  print ".B rigtrak"
  print "[\\fIOPTIONS\\fR] [\\fICONFIG\\-FILE\\fR [\\fIPAUSE\\fR]]"
  print ".SH DESCRIPTION"
  fresh = 1
  next
}
/^[A-Z][A-Z ]*[A-Z]$/ {
  if (verbatim) print ".fi"
  print ".SH " $0
  print ".nf"
  verbatim = 1
  fresh = 1
  blank = 0
  next
}
/^$/ {
  blank = !fresh
  next
}
{
  # A blank line parts paragraphs, or stays one where the layout is kept.
  if (blank) print verbatim ? "" : ".PP"
  print roff($0)
  fresh = 0
  blank = 0
}
END {
  if (verbatim) print ".fi"
  print ".SH SEE ALSO"
  print "\\fBrgsetup\\fR(1), \\fBrghelp\\fR(1), \\fBrgident\\fR(1)"
}
