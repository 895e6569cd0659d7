#!/bin/sh
# Has libxml2 read every XML file that the tests wrote into one folder; fails when a file is not
# well-formed or when the folder holds none.
folder=$1
count=0
failed=0
for file in "$folder"/*.xml; do
    [ -e "$file" ] || continue
    count=$((count + 1))
    xmllint --noout "$file" || failed=1
done
if [ "$count" -eq 0 ]; then
    echo "no XML files in $folder" >&2
    exit 1
fi
echo "xmllint read $count files"
exit $failed
