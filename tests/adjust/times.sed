# The seconds of each stage differ from run to run: the number with three decimals after the
# sum of squares.
/^Stages:/,/^$/ s/ +[0-9]+\.[0-9]{3}(  [0-9]+ steps?)?$/ seconds\1/
