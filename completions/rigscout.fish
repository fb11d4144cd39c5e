# fish completion for rigscout(1)
#
# rigscout takes its flags first, then exactly one query; "--" ends the flags. So the flags are
# offered only while one can still stand: before the query and not after "--". Once --cpu or
# --gpu is set, neither target is offered again. The query itself is free text: no files.

function __rigscout_flags
    set -l cpu 0
    set -l gpu 0
    set -l tokens (commandline -opc)
    set -e tokens[1]
    for word in $tokens
        switch $word
            case -- -
                return
            case '-*'
                # a flag (fish 4 takes "?" in a pattern as itself, so no '-?*' here)
            case '*'
                return
        end
        set -l name (string replace -r '^--?' '' -- $word)
        switch $name
            case cpu cpu=1 cpu=t cpu=T cpu=true cpu=True cpu=TRUE
                set cpu 1
            case cpu=0 cpu=f cpu=F cpu=false cpu=False cpu=FALSE
                set cpu 0
            case gpu gpu=1 gpu=t gpu=T gpu=true gpu=True gpu=TRUE
                set gpu 1
            case gpu=0 gpu=f gpu=F gpu=false gpu=False gpu=FALSE
                set gpu 0
        end
    end
    if test $cpu = 0 -a $gpu = 0
        printf '%s\t%s\n' --cpu 'Search PassMark CPU benchmarks' --gpu 'Search PassMark GPU benchmarks'
    end
    printf '%s\t%s\n' --help 'Show the usage' -h 'Show the usage'
end

complete -c rigscout -f -a '(__rigscout_flags)'
